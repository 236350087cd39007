# A body that is not one JSON value gets the parse-error answer and the server reads on; each is followed
# by a shutdown that must still be answered.
>raw Content-Length: 1\r\n\r\n{
<raw Content-Length: 75\r\n\r\n{"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":1,"method":"shutdown"}
< {"id":1,"jsonrpc":"2.0","result":null}
>raw Content-Length: 0\r\n\r\n
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
>body {"jsonrpc":"2.0","id":99,"method":"shutdown"}x
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":3,"method":"shutdown"}
< {"id":3,"jsonrpc":"2.0","result":null}
>body {"jsonrpc":"2.0","id":99,"method":"shut\xffdown"}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":4,"method":"shutdown"}
< {"id":4,"jsonrpc":"2.0","result":null}
# an overlong encoding and a lone surrogate escape are not UTF-8 either
>body {"jsonrpc":"2.0","id":99,"method":"\xc0\xaf"}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
>body {"jsonrpc":"2.0","id":99,"method":"\\ud800"}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
# 128 levels of nesting are one too many; 127 are read (and refused: a batch)
>body \*128{[}\*128{]}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
>body \*127{[}\*127{]}
< {"error":{"code":-32600,"message":"Invalid Request: a batch is not supported"},"id":null,"jsonrpc":"2.0"}
>body {"jsonrpc":"2.0","id":5,"method":"shutdown","params":\*126{[}\*126{]}}
< {"id":5,"jsonrpc":"2.0","result":null}
>body {"jsonrpc":"2.0","id":99,"method":"shutdown","params":\*127{[}\*127{]}}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
# white space after the value inside the counted length is fine; a number too large for a double is not
>body {"jsonrpc":"2.0","id":6,"method":"shutdown"} \r\n\t
< {"id":6,"jsonrpc":"2.0","result":null}
>body {"jsonrpc":"2.0","id":1e400,"method":"shutdown"}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
>body {"jsonrpc":"2.0","id":7,"method":"shutdown"}{}
< {"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":8,"method":"shutdown"}
< {"id":8,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP invalid request: a batch is not supported

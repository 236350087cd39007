# A body above 16 MiB is skipped, not read: a request gets an error, and the server reads on. A body of
# exactly 16,777,217 bytes is one too many.
>raw Content-Length: 16777217\r\n\r\n{"jsonrpc":"2.0","id":1,"method":"shutdown","params":"\*16777161{a}"}
< {"error":{"code":-32600,"message":"Invalid Request: the message is 16777217 bytes, more than the 16 MiB the server reads"},"id":1,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
# a length far above the bound with no body yet: the server waits for it, and ends with the input
>raw Content-Length: 16777217\r\n\r\n
close
status 0
stderr LSP message of 16777217 bytes exceeds 16 MiB; skipped\nLSP message of 16777217 bytes exceeds 16 MiB; input ended inside it

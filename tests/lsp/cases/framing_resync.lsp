# A client that breaks the framing is answered as far as its messages can be read, each repair is told in
# one line on standard error, and the server reads on.
# A length that is no number, negative, or missing: the body after the block is read to the end of its value.
>raw Content-Length: abc\r\n\r\n{"jsonrpc":"2.0","id":1,"method":"shutdown"}
< {"id":1,"jsonrpc":"2.0","result":null}
>raw Content-Length: -5\r\n\r\n{"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
>raw Content-Type: application/vscode-jsonrpc\r\n\r\n{"jsonrpc":"2.0","id":3,"method":"shutdown"}
< {"id":3,"jsonrpc":"2.0","result":null}
# 20 digits: more than 64 bits, or within them and far above the bound; the body ends long before
>raw Content-Length: 99999999999999999999\r\n\r\n{"jsonrpc":"2.0","id":4,"method":"shutdown"}
< {"id":4,"jsonrpc":"2.0","result":null}
>raw Content-Length: 18446744073709551615\r\n\r\n{"jsonrpc":"2.0","id":5,"method":"shutdown"}
< {"id":5,"jsonrpc":"2.0","result":null}
# a length shorter than the body (its rest follows at once), and one longer (it takes in the next header)
>raw Content-Length: 10\r\n\r\n{"jsonrpc":"2.0","id":6,"method":"shutdown"}
< {"id":6,"jsonrpc":"2.0","result":null}
>raw Content-Length: 80\r\n\r\n{"jsonrpc":"2.0","id":7,"method":"shutdown"}Content-Length: 44\r\n\r\n{"jsonrpc":"2.0","id":8,"method":"shutdown"}
< {"id":7,"jsonrpc":"2.0","result":null}
< {"id":8,"jsonrpc":"2.0","result":null}
# bytes that are no header at all, a header line that is not UTF-8, one of more than 64 KiB: skipped up to
# the next header
>raw garbage\r\n\r\nnot json at all
> {"jsonrpc":"2.0","id":9,"method":"shutdown"}
< {"id":9,"jsonrpc":"2.0","result":null}
>raw X-Name: \xff\xfe\r\n
> {"jsonrpc":"2.0","id":10,"method":"shutdown"}
< {"id":10,"jsonrpc":"2.0","result":null}
>raw X-Long: \*70000{a}
> {"jsonrpc":"2.0","id":11,"method":"shutdown"}
< {"id":11,"jsonrpc":"2.0","result":null}
# messages that are JSON but no request: a number, a batch, an id without a method, a method that is not
# text, an id of another kind
> 42
< {"error":{"code":-32600,"message":"Invalid Request: the message is not an object"},"id":null,"jsonrpc":"2.0"}
> [{"jsonrpc":"2.0","id":12,"method":"shutdown"}]
< {"error":{"code":-32600,"message":"Invalid Request: a batch is not supported"},"id":null,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":13}
< {"error":{"code":-32600,"message":"Invalid Request: an id without a method, a result or an error"},"id":13,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":14,"method":42}
< {"error":{"code":-32600,"message":"Invalid Request: the method is not a string"},"id":14,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":true,"method":"shutdown"}
< {"error":{"code":-32600,"message":"Invalid Request: the id is neither a string, a number nor null"},"id":null,"jsonrpc":"2.0"}
# params of the wrong kind, positions that are no non-negative integers, a document that is not open
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"c = canvas(size = (10mm, 10mm))\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":15,"method":"textDocument/hover","params":[1]}
< {"error":{"code":-32602,"message":"Invalid params: params is not an object"},"id":15,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":16,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":-1,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: position.line is not a non-negative integer"},"id":16,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":17,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":1.5}}}
< {"error":{"code":-32602,"message":"Invalid params: position.character is not a non-negative integer"},"id":17,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":18,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":"0","character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: position.line is not a non-negative integer"},"id":18,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":19,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/other.qui"},"position":{"line":0,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/other.qui is not open"},"id":19,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":{}}}
> {"jsonrpc":"2.0","id":20,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"id":20,"jsonrpc":"2.0","result":null}
# a document of 20 MiB is refused with a diagnostic, a request of 20 MiB with an error, and the session
# goes on
>raw Content-Length: 20971520\r\n\r\n{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/big.qui","languageId":"qui","version":3,"text":"\*20971376{a}"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_TOO_LARGE","data":{"code":"E_TOO_LARGE","from":0,"message":"{any}","severity":"error","to":0},"message":"This document's message is 20 MiB, more than the 16 MiB the language server reads: it is not checked","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/big.qui","version":3}}
>raw Content-Length: 20971520\r\n\r\n{"jsonrpc":"2.0","id":21,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui","text":"\*20971403{a}"}}}
< {"error":{"code":-32600,"message":"Invalid Request: the message is 20971520 bytes, more than the 16 MiB the server reads"},"id":21,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":22,"method":"shutdown"}
< {"id":22,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP Content-Length "abc" is not a length; read the body to the end of its JSON value\nLSP Content-Length "-5" is not a length; read the body to the end of its JSON value\nLSP header block without Content-Length; read the body to the end of its JSON value\nLSP Content-Length 99999999999999999999 is longer than its body (44 bytes); read the body to the end of its JSON value\nLSP Content-Length 18446744073709551615 is longer than its body (44 bytes); read the body to the end of its JSON value\nLSP Content-Length 10 is shorter than its body (44 bytes)\nLSP Content-Length 80 is longer than its body (44 bytes)\nLSP header block without Content-Length; dropped\nLSP header block without Content-Length; read the body to the end of its JSON value\nLSP header line is not UTF-8; skipped to the next Content-Length header\nLSP header line exceeds 64 KiB; skipped to the next Content-Length header\nLSP invalid request: the message is not an object\nLSP invalid request: a batch is not supported\nLSP invalid request: an id without a method, a result or an error\nLSP invalid request: the method is not a string\nLSP invalid request: the id is neither a string, a number nor null\nLSP textDocument/didChange ignored: contentChanges is not an array\nLSP message of 20971520 bytes exceeds 16 MiB; skipped\nLSP message of 20971520 bytes exceeds 16 MiB; skipped

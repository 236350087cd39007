# Which messages are answered, and how: every method at any time, ids echoed exactly as they came.
> {"jsonrpc":"2.0","id":1,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/a.qui is not open"},"id":1,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":"a","method":"foo/bar"}
< {"error":{"code":-32601,"message":"Method not found"},"id":"a","jsonrpc":"2.0"}
# without an id: nothing
> {"jsonrpc":"2.0","method":"foo/bar"}
# a method that is not text is an invalid request
> {"jsonrpc":"2.0","id":2,"method":42}
< {"error":{"code":-32600,"message":"Invalid Request: the method is not a string"},"id":2,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":null,"method":"$/setTrace","params":{"value":"off"}}
< {"id":null,"jsonrpc":"2.0","result":null}
# a batch and a message that is not an object are invalid requests; an empty object and answers to the
# server's own requests are dropped
> [1, 2]
< {"error":{"code":-32600,"message":"Invalid Request: a batch is not supported"},"id":null,"jsonrpc":"2.0"}
> 42
< {"error":{"code":-32600,"message":"Invalid Request: the message is not an object"},"id":null,"jsonrpc":"2.0"}
> {}
> {"jsonrpc":"2.0","id":"quivane/register","result":null}
> {"jsonrpc":"2.0","id":99,"result":[]}
# a notification name with an id gets null; a request name without one is handled silently
> {"jsonrpc":"2.0","method":"textDocument/hover","params":{}}
> {"jsonrpc":"2.0","id":3,"method":"$/cancelRequest","params":{"id":1}}
< {"id":3,"jsonrpc":"2.0","result":null}
# no jsonrpc member is checked
> {"id":4,"method":"textDocument/completion"}
# (no document: invalid params)
< {"error":{"code":-32602,"message":"Invalid params: textDocument is not an object"},"id":4,"jsonrpc":"2.0"}
# ids come back exactly: floats stay floats, big integers stay whole; an id that is neither a string, a
# number nor null makes an invalid request
> {"jsonrpc":"2.0","id":1.0,"method":"shutdown"}
<raw Content-Length: 40\r\n\r\n{"id":1.0,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":18446744073709551615,"method":"shutdown"}
<raw Content-Length: 57\r\n\r\n{"id":18446744073709551615,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":-7,"method":"shutdown"}
< {"id":-7,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":{"b":[true,"图"],"a":2.5},"method":"unknown"}
< {"error":{"code":-32600,"message":"Invalid Request: the id is neither a string, a number nor null"},"id":null,"jsonrpc":"2.0"}
# after shutdown every method still works (requests on documents that are not open are refused)
> {"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/a.qui is not open"},"id":5,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":6,"method":"textDocument/signatureHelp","params":{}}
< {"error":{"code":-32602,"message":"Invalid params: textDocument is not an object"},"id":6,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":7,"method":"textDocument/codeAction","params":{}}
< {"error":{"code":-32602,"message":"Invalid params: textDocument is not an object"},"id":7,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":8,"method":"textDocument/documentColor","params":{}}
< {"error":{"code":-32602,"message":"Invalid params: textDocument is not an object"},"id":8,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":9,"method":"textDocument/colorPresentation","params":{}}
< {"error":{"code":-32602,"message":"Invalid params: textDocument is not an object"},"id":9,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":10,"method":"quivane/documentColors","params":{}}
< {"error":{"code":-32602,"message":"Invalid params: textDocument is not an object"},"id":10,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":11,"method":"quivane/colorConvert","params":{}}
< {"id":11,"jsonrpc":"2.0","result":{"error":"颜色通道需要有限数，透明度必须在 0–1 之间"}}
> {"jsonrpc":"2.0","id":12,"method":"initialized","params":{}}
< {"id":12,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":13,"method":"Shutdown"}
< {"error":{"code":-32601,"message":"Method not found"},"id":13,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP invalid request: the method is not a string\nLSP invalid request: a batch is not supported\nLSP invalid request: the message is not an object\nLSP textDocument/hover ignored: textDocument is not an object\nLSP invalid request: the id is neither a string, a number nor null

# Which messages are answered, and how: every method at any time, ids echoed exactly as they came.
> {"jsonrpc":"2.0","id":1,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"id":1,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":"a","method":"foo/bar"}
< {"error":{"code":-32601,"message":"Method not found"},"id":"a","jsonrpc":"2.0"}
# without an id: nothing
> {"jsonrpc":"2.0","method":"foo/bar"}
# a method that is not text is a method outside the table
> {"jsonrpc":"2.0","id":2,"method":42}
< {"error":{"code":-32601,"message":"Method not found"},"id":2,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":null,"method":"$/setTrace","params":{"value":"off"}}
< {"id":null,"jsonrpc":"2.0","result":null}
# not objects, an empty object, and answers to the server's own requests: dropped
> [1, 2]
> 42
> {}
> {"jsonrpc":"2.0","id":"quivane/register","result":null}
> {"jsonrpc":"2.0","id":99,"result":[]}
# a notification name with an id gets null; a request name without one is handled silently
> {"jsonrpc":"2.0","method":"textDocument/hover","params":{}}
> {"jsonrpc":"2.0","id":3,"method":"$/cancelRequest","params":{"id":1}}
< {"id":3,"jsonrpc":"2.0","result":null}
# no jsonrpc member is checked
> {"id":4,"method":"textDocument/completion"}
# (no document: the predefined names and the built-ins, as for an empty text)
< {"id":4,"jsonrpc":"2.0","result":[{"detail":"string","documentation":{"kind":"markdown","value":"```qui\nauto: string = \"auto\"\n```"},"kind":6,"label":"auto","textEdit":{"newText":"auto","range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}}}},"{more}"]}
# ids of every kind come back exactly: floats stay floats, big integers stay whole
> {"jsonrpc":"2.0","id":1.0,"method":"shutdown"}
<raw Content-Length: 40\r\n\r\n{"id":1.0,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":18446744073709551615,"method":"shutdown"}
<raw Content-Length: 57\r\n\r\n{"id":18446744073709551615,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":-7,"method":"shutdown"}
< {"id":-7,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":{"b":[true,"图"],"a":2.5},"method":"unknown"}
< {"error":{"code":-32601,"message":"Method not found"},"id":{"a":2.5,"b":[true,"图"]},"jsonrpc":"2.0"}
# after shutdown every method still works
> {"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"id":5,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":6,"method":"textDocument/signatureHelp","params":{}}
< {"id":6,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":7,"method":"textDocument/codeAction","params":{}}
< {"id":7,"jsonrpc":"2.0","result":[]}
> {"jsonrpc":"2.0","id":8,"method":"textDocument/documentColor","params":{}}
< {"id":8,"jsonrpc":"2.0","result":[]}
> {"jsonrpc":"2.0","id":9,"method":"textDocument/colorPresentation","params":{}}
< {"id":9,"jsonrpc":"2.0","result":[]}
> {"jsonrpc":"2.0","id":10,"method":"quivane/documentColors","params":{}}
< {"id":10,"jsonrpc":"2.0","result":[]}
> {"jsonrpc":"2.0","id":11,"method":"quivane/colorConvert","params":{}}
< {"id":11,"jsonrpc":"2.0","result":{"error":"颜色通道需要有限数，透明度必须在 0–1 之间"}}
> {"jsonrpc":"2.0","id":12,"method":"initialized","params":{}}
< {"id":12,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","id":13,"method":"Shutdown"}
< {"error":{"code":-32601,"message":"Method not found"},"id":13,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","method":"exit"}
status 0

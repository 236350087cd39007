# Go to definition: a name used on a later line goes to the name of its assignment.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"x = 1\ny = x"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":1,"character":4}}}
<raw Content-Length: 133\r\n\r\n{"id":2,"jsonrpc":"2.0","result":{"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///t/a.qui"}}
# nothing defined under the cursor: null
> {"jsonrpc":"2.0","id":3,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":4}}}
< {"id":3,"jsonrpc":"2.0","result":null}
# a document that is not open is refused
> {"jsonrpc":"2.0","id":4,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/none.qui"},"position":{"line":0,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/none.qui is not open"},"id":4,"jsonrpc":"2.0"}

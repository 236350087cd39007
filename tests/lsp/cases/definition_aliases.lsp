# Undocumented aliases are followed to what they name; a documented alias is a definition of its own; a
# cycle of aliases ends on the name asked for.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"x = 1\ny = x\nz = y"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":4}}}
< {"id":2,"jsonrpc":"2.0","result":{"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///t/a.qui"}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"text":"x = 1\n## note\ny = x\nz = y"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":2}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":3,"character":4}}}
< {"id":3,"jsonrpc":"2.0","result":{"range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}},"uri":"file:///t/a.qui"}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"text":"a = b\nb = a"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":3}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":0}}}
< {"id":4,"jsonrpc":"2.0","result":{"range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"uri":"file:///t/a.qui"}}

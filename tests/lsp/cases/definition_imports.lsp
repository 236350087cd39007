# Imported names go to the exported definition in the stored library; a cursor inside the quoted path goes
# to the start of the library.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/lib.qui","version":1,"text":"export function f() {}"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/lib.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/main.qui","version":1,"text":"import { f as g } from \"lib.qui\"\ng()"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/lib.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/main.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/main.qui"},"position":{"line":1,"character":0}}}
< {"id":2,"jsonrpc":"2.0","result":{"range":{"end":{"character":17,"line":0},"start":{"character":16,"line":0}},"uri":"file:///t/lib.qui"}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/main.qui"},"position":{"line":0,"character":25}}}
< {"id":3,"jsonrpc":"2.0","result":{"range":{"end":{"character":0,"line":0},"start":{"character":0,"line":0}},"uri":"file:///t/lib.qui"}}
# the library closed (and not on disk): the import cannot be read, and the imported name leads nowhere
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///t/lib.qui"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/lib.qui"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ASSET","data":{"code":"E_ASSET","from":23,"message":"Cannot read resource: /t/lib.qui","severity":"error","to":32},"message":"Cannot read resource: /t/lib.qui","range":{"end":{"character":32,"line":0},"start":{"character":23,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/main.qui","version":1}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/main.qui"},"position":{"line":1,"character":0}}}
< {"id":4,"jsonrpc":"2.0","result":null}

# Changes the server must not apply, each ignored with one line on standard error: one with a lower version
# than the one held (delivered late: 5, 7, then 6 would undo the newer text), and one of a document never
# opened (which opens nothing: requests on it are refused as on any document that is not open).
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":5,"text":"x = 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":5}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":7},"contentChanges":[{"text":"x = 7;\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":7}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":6},"contentChanges":[{"text":"x = 6\n"}]}}
# saving publishes the text held: still version 7's
> {"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":7}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/never.qui","version":1},"contentChanges":[{"text":"y = 1;\n"}]}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/never.qui"},"position":{"line":0,"character":0}}}
< {"error":{"code":-32602,"message":"Invalid params: the document file:///t/never.qui is not open"},"id":2,"jsonrpc":"2.0"}
> {"jsonrpc":"2.0","id":9,"method":"shutdown"}
< {"id":9,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0
stderr LSP textDocument/didChange ignored: version 6 of file:///t/a.qui is older than the version 7 held\nLSP textDocument/didChange ignored: the document file:///t/never.qui is not open

# Opening, editing, saving and closing documents; each change publishes the diagnostics of every open
# document with the version the client sent last.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","languageId":"qui","version":1,"text":"x = 1"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
# a ranged change: (0,4)-(0,5) replaced by "2;"
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":4},"end":{"line":0,"character":5}},"text":"2;"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":2}}
# a change without a range replaces the whole text
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"text":"x = 3"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":3}}
# a change whose start lies after its end is skipped; the next one reads the text as it stands
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":4},"contentChanges":[{"range":{"start":{"line":0,"character":4},"end":{"line":0,"character":2}},"text":"zzz"},{"range":{"start":{"line":0,"character":5},"end":{"line":0,"character":5}},"text":";"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":4}}
# saving publishes again and does not take the text that comes with it
> {"jsonrpc":"2.0","method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///t/a.qui"},"text":"x = 4"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":4}}
# a version of any kind is echoed; a missing one is null
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":"v5"},"contentChanges":[]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":"v5"}}
# a document opened without a version; publications follow the uris' byte order
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/0.qui","text":"s = \"图\";"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":9,"message":"Unexpected character ;","severity":"error","to":10},"message":"Unexpected character ;","range":{"end":{"character":8,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/0.qui","version":null}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":"v5"}}
# closing clears the closed document (no version) and publishes the others
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///t/a.qui"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":9,"message":"Unexpected character ;","severity":"error","to":10},"message":"Unexpected character ;","range":{"end":{"character":8,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/0.qui","version":null}}
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///t/0.qui"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/0.qui"}}
# Content-Length counts bytes, and text goes out as raw UTF-8: 图 is three bytes, not an escape
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/\u56fe.qui","version":1,"text":"x = 1;\n"}}}
<raw Content-Length: 383\r\n\r\n{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/图.qui","version":1}}
> {"jsonrpc":"2.0","id":1,"method":"shutdown"}
< {"id":1,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

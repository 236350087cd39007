# Class names of every stored text: inside the open quotes of a class argument, after a point in a style
# block, and not after the closing quote (nor any name: after a complete call only an operator may follow).
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/s.qcss","version":1,"text":".note { fill: #fff; }"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"r = rect(class=\""}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":15,"message":"Unexpected character \"","severity":"error","to":16},"message":"Unexpected character \"","range":{"start":{"line":0,"character":15},"end":{"line":0,"character":16}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":16}}}
< {"id":2,"jsonrpc":"2.0","result":[{"detail":"QCSS class","documentation":{"kind":"markdown","value":""},"kind":7,"label":"note","textEdit":{"newText":"note","range":{"start":{"line":0,"character":16},"end":{"line":0,"character":16}}}}]}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"text":"style { ."}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":0,"message":"Unclosed style block","severity":"error","to":1},"message":"Unclosed style block","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":9}}}
< {"id":3,"jsonrpc":"2.0","result":[{"detail":"QCSS class","documentation":{"kind":"markdown","value":""},"kind":7,"label":"note","textEdit":{"newText":"note","range":{"start":{"line":0,"character":9},"end":{"line":0,"character":9}}}}]}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"text":"r = rect(class=\"a\")"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ARG","data":{"code":"E_ARG","from":4,"message":"Missing argument size","severity":"error","to":8},"message":"Missing argument size","range":{"end":{"character":8,"line":0},"start":{"character":4,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":3}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":19}}}
< {"id":4,"jsonrpc":"2.0","result":[]}

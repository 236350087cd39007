# A custom property used in one stylesheet is found where another stored stylesheet declares it; the range
# holds the double hyphen and the name. (A declaration outside a rule is a stylesheet error of its own.)
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qcss","version":1,"text":"rect { fill: var(--accent); }"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qcss","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/s.qcss","version":1,"text":"--accent: #336699;"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"Expected a valid QCSS rule","severity":"error","to":1},"message":"Expected a valid QCSS rule","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qcss"},"position":{"line":0,"character":20}}}
< {"id":2,"jsonrpc":"2.0","result":{"range":{"end":{"character":8,"line":0},"start":{"character":0,"line":0}},"uri":"file:///t/s.qcss"}}
# a class selector: the point and the name, found in the first stored text (in uri order) that has it
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/b.qui","version":1,"text":"r = rect(class=\"note\")"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ARG","data":{"code":"E_ARG","from":4,"message":"Missing argument size","severity":"error","to":8},"message":"Missing argument size","range":{"end":{"character":8,"line":0},"start":{"character":4,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/b.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"Expected a valid QCSS rule","severity":"error","to":1},"message":"Expected a valid QCSS rule","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/c.qcss","version":1,"text":"rect.note { fill: red; }\n.note {\n  fill: red;\n}"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_ARG","data":{"code":"E_ARG","from":4,"message":"Missing argument size","severity":"error","to":8},"message":"Missing argument size","range":{"end":{"character":8,"line":0},"start":{"character":4,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/b.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/c.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"Expected a valid QCSS rule","severity":"error","to":1},"message":"Expected a valid QCSS rule","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/b.qui"},"position":{"line":0,"character":18}}}
< {"id":3,"jsonrpc":"2.0","result":{"range":{"end":{"character":9,"line":0},"start":{"character":4,"line":0}},"uri":"file:///t/c.qcss"}}

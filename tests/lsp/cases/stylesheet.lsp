# Stylesheets (uris ending in .qcss) get the first problem of the stylesheet check, one byte long.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/s.qcss","version":1,"text":"rect { a { } }\nellipse {"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":9,"message":"样式规则仅接受属性声明","severity":"error","to":10},"message":"样式规则仅接受属性声明","range":{"end":{"character":10,"line":0},"start":{"character":9,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/s.qcss","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/s.qcss","version":2},"contentChanges":[{"text":"rect { fill: red; }\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/s.qcss","version":2}}
# a stylesheet is not parsed as a document, and a document not as a stylesheet
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/s.qcss.qui","version":1,"text":"rect { fill: red; }"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/s.qcss","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":16,"message":"Unexpected character ;","severity":"error","to":17},"message":"Unexpected character ;","range":{"end":{"character":17,"line":0},"start":{"character":16,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/s.qcss.qui","version":1}}

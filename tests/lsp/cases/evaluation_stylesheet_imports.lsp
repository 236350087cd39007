# A figure runs again when a stylesheet that its stylesheet imports changes, whichever way the @import
# names it: url() with and without quotes, a bare path, a quoted path. Each imported sheet is opened and
# made wrong in turn: the figure, which names none of them, shows the problem as `validate` does, and
# shows it no more once the sheet is closed (read from disk again, where it is sound). Each run ends with a
# problem of its own text when the sheets are sound, so that every run is seen to end before the next step.
evaluation on
file s.qcss @import url(t1.qcss);\n@import t2.qcss;\n@import url("t3.qcss");\n@import 't4.qcss';\n
file t1.qcss rect.a { fill: #3366cc; }\n
file t2.qcss rect.b { fill: #3366cc; }\n
file t3.qcss rect.c { fill: #3366cc; }\n
file t4.qcss rect.d { fill: #3366cc; }\n
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":1,"text":"c = canvas(size = (40mm, 30mm), stylesheet = \"s.qcss\")\nc.add(rect(size = (10mm, 10mm), class = \"a\"))\nx = 2mm - 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/t1.qcss","version":1,"text":"rect.a { fill: #3366cc; }\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t1.qcss","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/t1.qcss","version":2},"contentChanges":[{"text":"rect.a { fill: #3366cc; \n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":7,"message":"未闭合样式规则","severity":"error","to":8},"message":"未闭合样式规则","range":{"end":{"character":8,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/t1.qcss","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"t1.qcss:1:8: 未闭合样式规则","severity":"error","to":1},"message":"t1.qcss:1:8: 未闭合样式规则","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://{dir}/t1.qcss"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t1.qcss"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/t2.qcss","version":1,"text":"rect.a { fill: #3366cc; }\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t2.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/t2.qcss","version":2},"contentChanges":[{"text":"rect.a { fill: #3366cc; \n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":7,"message":"未闭合样式规则","severity":"error","to":8},"message":"未闭合样式规则","range":{"end":{"character":8,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/t2.qcss","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"t2.qcss:1:8: 未闭合样式规则","severity":"error","to":1},"message":"t2.qcss:1:8: 未闭合样式规则","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://{dir}/t2.qcss"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t2.qcss"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/t3.qcss","version":1,"text":"rect.a { fill: #3366cc; }\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t3.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/t3.qcss","version":2},"contentChanges":[{"text":"rect.a { fill: #3366cc; \n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":7,"message":"未闭合样式规则","severity":"error","to":8},"message":"未闭合样式规则","range":{"end":{"character":8,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/t3.qcss","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"t3.qcss:1:8: 未闭合样式规则","severity":"error","to":1},"message":"t3.qcss:1:8: 未闭合样式规则","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://{dir}/t3.qcss"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t3.qcss"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/t4.qcss","version":1,"text":"rect.a { fill: #3366cc; }\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t4.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/t4.qcss","version":2},"contentChanges":[{"text":"rect.a { fill: #3366cc; \n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":7,"message":"未闭合样式规则","severity":"error","to":8},"message":"未闭合样式规则","range":{"end":{"character":8,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/t4.qcss","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":0,"message":"t4.qcss:1:8: 未闭合样式规则","severity":"error","to":1},"message":"t4.qcss:1:8: 未闭合样式规则","range":{"end":{"character":1,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://{dir}/t4.qcss"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/t4.qcss"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":109,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":110},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

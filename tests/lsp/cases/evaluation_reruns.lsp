# An edit runs again the document edited and the open documents that read it, directly or through a file
# on disk: the library first, then the figure that imports it through mid.qui. A figure that reads
# neither is not run again: what its last run found comes with its static list at once.
evaluation on
file mid.qui import { gap } from "lib.qui"\nexport wide = gap * 2\n
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/lib.qui","version":1,"text":"export gap = 4mm\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/lib.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_CANVAS","data":{"code":"E_CANVAS","from":0,"message":"入口文件需要一个 canvas","severity":"error","to":6},"message":"入口文件需要一个 canvas","range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/lib.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":1,"text":"import { wide } from \"mid.qui\"\nc = canvas(size = (100mm, 80mm))\nx = wide - 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_CANVAS","data":{"code":"E_CANVAS","from":0,"message":"入口文件需要一个 canvas","severity":"error","to":6},"message":"入口文件需要一个 canvas","range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/lib.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":73,"message":"运算维度不匹配：长度 8mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":74},"message":"运算维度不匹配：长度 8mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":10,"line":2},"start":{"character":9,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/other.qui","version":1,"text":"c = canvas(size = (100mm, 80mm))\ny = 2mm - 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":73,"message":"运算维度不匹配：长度 8mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":74},"message":"运算维度不匹配：长度 8mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":10,"line":2},"start":{"character":9,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_CANVAS","data":{"code":"E_CANVAS","from":0,"message":"入口文件需要一个 canvas","severity":"error","to":6},"message":"入口文件需要一个 canvas","range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/lib.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/other.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":41,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":42},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":1},"start":{"character":8,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/other.qui","version":1}}
# the library changed: the figure that reads neither comes with what its run found, the library and the
# figure that reads it through mid.qui run again, the edited one first
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/lib.qui","version":2},"contentChanges":[{"text":"export gap = 5mm\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/lib.qui","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":41,"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":42},"message":"运算维度不匹配：长度 2mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":1},"start":{"character":8,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/other.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_CANVAS","data":{"code":"E_CANVAS","from":0,"message":"入口文件需要一个 canvas","severity":"error","to":6},"message":"入口文件需要一个 canvas","range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/lib.qui","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":73,"message":"运算维度不匹配：长度 10mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":74},"message":"运算维度不匹配：长度 10mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":10,"line":2},"start":{"character":9,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0


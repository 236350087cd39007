# The evaluation reads a module that is open in the editor from the editor's text, saved or not, as the
# static checks do: the name added to the open library (not saved: the file lacks it) is found, and the run
# goes on to the next problem.
evaluation on
file lib.qui export pad = 1mm\n
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
# the figure first with a syntax error, which is not evaluated
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":1,"text":"import { gap } from \"lib.qui\"\nx = (\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":36,"message":"Expected expression, found ","severity":"error","to":36},"message":"Expected expression, found ","range":{"end":{"character":0,"line":2},"start":{"character":0,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
# the library with an export added in the editor; run alone, it lacks a canvas
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/lib.qui","version":1,"text":"export pad = 1mm\nexport gap = 4mm\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":36,"message":"Expected expression, found ","severity":"error","to":36},"message":"Expected expression, found ","range":{"end":{"character":0,"line":2},"start":{"character":0,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/lib.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_CANVAS","data":{"code":"E_CANVAS","from":0,"message":"入口文件需要一个 canvas","severity":"error","to":6},"message":"入口文件需要一个 canvas","range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/lib.qui","version":1}}
# the figure mended: the import of the unsaved name works, and the length minus a number is found; the
# library, which reads nothing that changed, is not run again: what its last run found comes with its list
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":2},"contentChanges":[{"text":"import { gap } from \"lib.qui\"\nc = canvas(size = (100mm, 80mm))\nx = gap - 1\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_CANVAS","data":{"code":"E_CANVAS","from":0,"message":"入口文件需要一个 canvas","severity":"error","to":6},"message":"入口文件需要一个 canvas","range":{"end":{"character":6,"line":0},"start":{"character":0,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/lib.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_UNIT","data":{"code":"E_UNIT","from":71,"message":"运算维度不匹配：长度 4mm 与数值 1；给数值写上单位，例如 1mm","severity":"error","to":72},"message":"运算维度不匹配：长度 4mm 与数值 1；给数值写上单位，例如 1mm","range":{"end":{"character":9,"line":2},"start":{"character":8,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":2}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

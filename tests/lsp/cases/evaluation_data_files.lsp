# The files a run reads from disk are looked at again at every edit: a figure whose CSV was mended in
# another program runs again when another document is edited, with no watched-file notice (Neovim 0.7
# sends none), and a figure whose files did not change is not. A client that can register watchers
# dynamically is asked to tell about changes of documents, stylesheets, data, images and fonts.
evaluation on
file data.csv a,b\n1,2,3\n
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"},"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"initialized","params":{}}
< {"id":"quivane/register-watchers","jsonrpc":"2.0","method":"client/registerCapability","params":{"registrations":[{"id":"quivane-watched-files","method":"workspace/didChangeWatchedFiles","registerOptions":{"watchers":[{"globPattern":"**/*.{qui,qcss}"},{"globPattern":"**/*.{csv,tsv,txt,dat,json}"},{"globPattern":"**/*.{png,jpg,jpeg,tif,tiff,svg}"},{"globPattern":"**/*.{ttf,otf,ttc,otc}"}]}}]}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/fig.qui","version":1,"text":"c = canvas(size = (40mm, 30mm))\ndata = table(\"data.csv\")\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/fig.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_DATA","data":{"code":"E_DATA","from":39,"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 5 列：该行有 3 个字段，表头有 2 个","severity":"error","to":44},"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 5 列：该行有 3 个字段，表头有 2 个","range":{"end":{"character":12,"line":1},"start":{"character":7,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/fig.qui","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/other.qui","version":1,"text":"c = canvas(size = (40mm, 30mm))\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_DATA","data":{"code":"E_DATA","from":39,"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 5 列：该行有 3 个字段，表头有 2 个","severity":"error","to":44},"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 5 列：该行有 3 个字段，表头有 2 个","range":{"end":{"character":12,"line":1},"start":{"character":7,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/fig.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/other.qui","version":1}}
# mended on disk: the next edit of the other document runs the figure again
file data.csv a,b\n1,2\n
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/other.qui","version":2},"contentChanges":[{"text":"c = canvas(size = (40mm, 31mm))\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/fig.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/other.qui","version":2}}
# broken again, then an edit: the figure shows the problem again
file data.csv a,b\n1\n
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/other.qui","version":3},"contentChanges":[{"text":"c = canvas(size = (40mm, 32mm))\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/fig.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/other.qui","version":3}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_DATA","data":{"code":"E_DATA","from":39,"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 2 列：该行有 1 个字段，表头有 2 个","severity":"error","to":44},"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 2 列：该行有 1 个字段，表头有 2 个","range":{"end":{"character":12,"line":1},"start":{"character":7,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/fig.qui","version":1}}
# nothing changed on disk: the figure is not run again, what its last run found comes with its list
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/other.qui","version":4},"contentChanges":[{"text":"c = canvas(size = (40mm, 30mm))\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_DATA","data":{"code":"E_DATA","from":39,"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 2 列：该行有 1 个字段，表头有 2 个","severity":"error","to":44},"message":"CSV 各行字段数须与表头相同：data.csv 第 2 行第 2 列：该行有 1 个字段，表头有 2 个","range":{"end":{"character":12,"line":1},"start":{"character":7,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/fig.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/other.qui","version":4}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

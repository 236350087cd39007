# What the static checks of the text cannot tell, the evaluation that `validate` runs finds: it comes in a
# second publication of the same version, with validate's code, place and message, and replaces a static
# diagnostic of the same place.
evaluation on
file a.qui c = canvas(size = (100mm, 80mm))\n
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
# a name bound inside an `if`, used after it
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":1,"text":"c = canvas(size = (100mm, 80mm))\nif true {\n  b = 1\n}\nx = b + 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_NAME","data":{"code":"E_NAME","from":57,"message":"未知名称 b：b 只在块内赋值过（第 3 行）；在 if、for、while 或函数体内首次赋值的名称只在该块内有效，要在块后使用，请在块前先赋值，如 b = null","severity":"error","to":58},"message":"未知名称 b：b 只在块内赋值过（第 3 行）；在 if、for、while 或函数体内首次赋值的名称只在该块内有效，要在块后使用，请在块前先赋值，如 b = null","range":{"end":{"character":5,"line":4},"start":{"character":4,"line":4}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
# an unknown name: validate's message with its suggestion replaces the static one
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":2},"contentChanges":[{"text":"c = canvas(size = (100mm, 80mm))\nbox = 1\nx = bxo\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_NAME","data":{"code":"E_NAME","from":45,"message":"未定义名称 bxo","severity":"error","to":48},"message":"未定义名称 bxo","range":{"end":{"character":7,"line":2},"start":{"character":4,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":2}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_NAME","data":{"code":"E_NAME","from":45,"message":"未知名称 bxo，是否指 \"box\"？","severity":"error","to":48},"message":"未知名称 bxo，是否指 \"box\"？","range":{"end":{"character":7,"line":2},"start":{"character":4,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":2}}
# a document that runs through: the static list stands alone
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":3},"contentChanges":[{"text":"c = canvas(size = (100mm, 80mm))\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":3}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

# A problem the evaluation meets in a stylesheet (a declaration that fails once its rule applies, which
# the stylesheet's own check cannot see) stands in the figure at the name of the stylesheet, named as the
# figure names it, and in the open stylesheet at its own line and column.
evaluation on
file theme.qcss rect { opacity: abc; }\n
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/theme.qcss","version":1,"text":"rect { opacity: abc; }\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/theme.qcss","version":1}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://{dir}/a.qui","version":1,"text":"c = canvas(size = (100mm, 80mm), stylesheet = \"theme.qcss\")\nc.add(rect(size = (10mm, 10mm)))\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/theme.qcss","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":46,"message":"theme.qcss:1:8: opacity 需要数值，收到文本 \"abc\"","severity":"error","to":58},"message":"theme.qcss:1:8: opacity 需要数值，收到文本 \"abc\"","range":{"end":{"character":58,"line":0},"start":{"character":46,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":7,"message":"opacity 需要数值，收到文本 \"abc\"","severity":"error","to":14},"message":"opacity 需要数值，收到文本 \"abc\"","range":{"end":{"character":14,"line":0},"start":{"character":7,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/theme.qcss","version":1}}
# the stylesheet closed: read from disk, its problem is shown in the figure alone
> {"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://{dir}/theme.qcss"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/theme.qcss"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file://{dir}/a.qui","version":1}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_QCSS","data":{"code":"E_QCSS","from":46,"message":"theme.qcss:1:8: opacity 需要数值，收到文本 \"abc\"","severity":"error","to":58},"message":"theme.qcss:1:8: opacity 需要数值，收到文本 \"abc\"","range":{"end":{"character":58,"line":0},"start":{"character":46,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file://{dir}/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

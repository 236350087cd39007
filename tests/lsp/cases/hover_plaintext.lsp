# A client that wants plain-text hovers gets the documentation without markup, the link as text and target.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"textDocument":{"hover":{"contentFormat":["plaintext"]}}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"r = rect(size = (1, 1))"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":5}}}
< {"id":2,"jsonrpc":"2.0","result":{"contents":{"kind":"plaintext","value":"rect(...)\n\n{any}Documentation ({docs}/QuiVane/en/docs/topics/interface-reference.html#rect)"},"range":{"end":{"character":8,"line":0},"start":{"character":4,"line":0}}}}

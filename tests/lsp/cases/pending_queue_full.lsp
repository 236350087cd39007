# A client that never answers the configuration request cannot make the held queue grow without end:
# 10,000 messages are held, the next one ends the server.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":{"configuration":true}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"initialized","params":{}}
< {"id":"quivane/configuration","jsonrpc":"2.0","method":"workspace/configuration","params":{"items":[{"section":"quivane"}]}}
>raw \*10000{Content-Length: 39\r\n\r\n{"jsonrpc":"2.0","method":"$/setTrace"}}
> {"jsonrpc":"2.0","method":"$/setTrace"}
status 1
stderr LSP pending queue is full

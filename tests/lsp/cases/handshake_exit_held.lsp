# While the server waits for its configuration, exit is held like any other message: the end of input
# then ends the server with success, and the held shutdown is never answered.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":{"configuration":true}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"initialized","params":{}}
< {"id":"quivane/configuration","jsonrpc":"2.0","method":"workspace/configuration","params":{"items":[{"section":"quivane"}]}}
> {"jsonrpc":"2.0","method":"exit"}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
close
status 0

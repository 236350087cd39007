# The end of input ends the server with success, shut down or not, between messages or inside a header.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
>raw Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Len
close
status 0

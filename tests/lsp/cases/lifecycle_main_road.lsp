# initialize, shutdown and exit: the capabilities, the exact bytes of a response, and a clean end.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","id":7,"method":"shutdown"}
<raw Content-Length: 38\r\n\r\n{"id":7,"jsonrpc":"2.0","result":null}
# exit is never answered, even with an id
> {"jsonrpc":"2.0","id":8,"method":"exit"}
status 0

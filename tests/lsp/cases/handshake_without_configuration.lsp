# A client that cannot answer configuration requests: no request, no waiting; a configuration change
# publishes at once.
> {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"workspace":{"didChangeConfiguration":{"dynamicRegistration":true}}}}}
< {"id":1,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","method":"initialized","params":{}}
< {"id":"quivane/register","jsonrpc":"2.0","method":"client/registerCapability","params":{"registrations":[{"id":"quivane-configuration","method":"workspace/didChangeConfiguration"}]}}
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"x = 1;"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","method":"workspace/didChangeConfiguration","params":{"settings":{"quivane":{"language":"zh"}}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":5,"message":"Unexpected character ;","severity":"error","to":6},"message":"Unexpected character ;","range":{"end":{"character":6,"line":0},"start":{"character":5,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"shutdown"}
< {"id":2,"jsonrpc":"2.0","result":null}
> {"jsonrpc":"2.0","method":"exit"}
status 0

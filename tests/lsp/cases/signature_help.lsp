# Hover and signature help on a documented user function; before initialize documentation is markdown and
# parameter labels are offsets, after an initialize without capabilities plain text and label texts.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"## Adds.\nfunction f(a, b = 2) {}\nf(1, "}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":38,"message":"Expected expression, found ","severity":"error","to":38},"message":"Expected expression, found ","range":{"end":{"character":5,"line":2},"start":{"character":5,"line":2}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":1}}
> {"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":0}}}
< {"id":2,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"```qui\nf(a, b)\n```\n\nAdds."},"range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}}}}
> {"jsonrpc":"2.0","id":3,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":5}}}
< {"id":3,"jsonrpc":"2.0","result":{"activeParameter":1,"activeSignature":0,"signatures":[{"documentation":{"kind":"markdown","value":"Adds."},"label":"f(a, b=2)","parameters":[{"documentation":{"kind":"markdown","value":"**a**\n\n"},"label":[2,3]},{"documentation":{"kind":"markdown","value":"**b**\n\n\n\nDefault: `2`"},"label":[5,8]}]}]}}
> {"jsonrpc":"2.0","id":4,"method":"initialize","params":{}}
< {"id":4,"jsonrpc":"2.0","result":{"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"colorProvider":true,"completionProvider":{"triggerCharacters":[".","(",":","_","\"","'","=",","]},"definitionProvider":true,"hoverProvider":true,"positionEncoding":"utf-16","signatureHelpProvider":{"triggerCharacters":["(",",","="]},"textDocumentSync":{"change":2,"openClose":true,"save":true}},"serverInfo":{"name":"QuiVane <tag>","version":"0.3.0"}}}
> {"jsonrpc":"2.0","id":5,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":5}}}
< {"id":5,"jsonrpc":"2.0","result":{"activeParameter":1,"activeSignature":0,"signatures":[{"documentation":{"kind":"plaintext","value":"Adds."},"label":"f(a, b=2)","parameters":[{"documentation":{"kind":"plaintext","value":"a\n\n"},"label":"a"},{"documentation":{"kind":"plaintext","value":"b\n\n\n\nDefault: 2"},"label":"b=2"}]}]}}
# a built-in without parameters, a dictionary method (a plot method's long label is checked by the unit tables)
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"text":"close("}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":6,"message":"Expected expression, found ","severity":"error","to":6},"message":"Expected expression, found ","range":{"end":{"character":6,"line":0},"start":{"character":6,"line":0}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":2}}
> {"jsonrpc":"2.0","id":6,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":6}}}
< {"id":6,"jsonrpc":"2.0","result":{"activeParameter":null,"activeSignature":0,"signatures":[{"documentation":{"kind":"plaintext","value":"{any}Documentation ({docs}/QuiVane/en/docs/topics/interface-reference.html#close)"},"label":"close()","parameters":[]}]}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"text":"d = {}\nd.keys("}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[{"code":"E_SYNTAX","data":{"code":"E_SYNTAX","from":14,"message":"Expected expression, found ","severity":"error","to":14},"message":"Expected expression, found ","range":{"end":{"character":7,"line":1},"start":{"character":7,"line":1}},"severity":1,"source":"QuiVane"}],"uri":"file:///t/a.qui","version":3}}
> {"jsonrpc":"2.0","id":7,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":1,"character":7}}}
< {"id":7,"jsonrpc":"2.0","result":{"activeParameter":null,"activeSignature":0,"signatures":[{"documentation":{"kind":"plaintext","value":"{any}Documentation ({docs}/QuiVane/en/docs/topics/interface-reference.html#dict-keys)"},"label":"dict.keys()","parameters":[]}]}}
# outside every call: null
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":4},"contentChanges":[{"text":"x = 1"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":4}}
> {"jsonrpc":"2.0","id":9,"method":"textDocument/signatureHelp","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":0,"character":5}}}
< {"id":9,"jsonrpc":"2.0","result":null}

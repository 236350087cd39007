# Requests typed right behind changes, all at hand when the server comes to them. A request is answered
# before the publication that is due, against the newest text of its document: the changes the client sent
# after it are applied first and its position is carried over them, so that no replaced version is
# indexed or checked. Only the last version's list is published, once no more input waits.
> {"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///t/a.qui","version":1,"text":"w = 1\n"}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":1}}
# a documentation comment above w, a line above both, and the comment's word changed: each hover points at
# w in the text the client had when it sent it
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":2},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"## Width.\n"}]}}
>+ {"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":1,"character":0}}}
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":3},"contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"k = 2\n"}]}}
>+ {"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":0}}}
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":4},"contentChanges":[{"range":{"start":{"line":1,"character":3},"end":{"line":1,"character":8}},"text":"Breadth"}]}}
> {"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":0}}}
< {"id":2,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**w** \n\nBreadth."},"range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}}}}
< {"id":3,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**w** \n\nBreadth."},"range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}}}}
< {"id":4,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**w** \n\nBreadth."},"range":{"end":{"character":1,"line":2},"start":{"character":0,"line":2}}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":4}}
# a change that sends the whole text leaves no place for a position before it: the request before it is
# answered against its own version, and the list is still made for the last one alone
>+ {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":5},"contentChanges":[{"text":"## Tall.\nw = 5\n"}]}}
>+ {"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":1,"character":0}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":6},"contentChanges":[{"text":"## Short.\nw = 6\n"}]}}
< {"id":5,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**w** \n\nTall."},"range":{"end":{"character":1,"line":1},"start":{"character":0,"line":1}}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":6}}
# a position later on the line of an edit moves with it: the hover on ab is answered in the line that has
# become "ccc = ab"
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":7},"contentChanges":[{"text":"## Name.\nab = 1\nc = ab\n"}]}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":7}}
>+ {"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":4}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":8},"contentChanges":[{"range":{"start":{"line":2,"character":1},"end":{"line":2,"character":1}},"text":"cc"}]}}
< {"id":8,"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**ab** \n\nName."},"range":{"end":{"character":8,"line":2},"start":{"character":6,"line":2}}}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":8}}
# a position inside a range that a later edit replaces goes to the start of the replacement; edits of one
# change apply in order
>+ {"jsonrpc":"2.0","id":9,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///t/a.qui"},"position":{"line":2,"character":7}}}
> {"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///t/a.qui","version":9},"contentChanges":[{"range":{"start":{"line":2,"character":6},"end":{"line":2,"character":8}},"text":"ab"},{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"\n"}]}}
< {"id":9,"jsonrpc":"2.0","result":{"range":{"end":{"character":2,"line":2},"start":{"character":0,"line":2}},"uri":"file:///t/a.qui"}}
< {"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///t/a.qui","version":9}}

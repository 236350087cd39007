# An endless header line ends the server once it passes 64 KiB, without waiting for its end.
>raw Content-Length: 2\r\nX-Long: \*70000{a}
status 1
stderr LSP header line exceeds 64 KiB

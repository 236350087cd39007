>raw X-Name: \xff\r\nContent-Length: 2\r\n\r\n{}
status 1
stderr stream did not contain valid UTF-8

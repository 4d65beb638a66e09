# Copies the text file IN to OUT with CR LF line ends (a line end already CR LF stays one):
#   cmake -DIN=README.md -DOUT=release/README.txt -P cmake/crlf.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")

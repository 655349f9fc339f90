-- A 1 MB string built from 32-byte pieces by repeated concatenation.
local str = ""
local k = 0
while k < 32768 do
  str = str .. "abcdefghijklmnopqrstuvwxyz012345"
  k = k + 1
end
print(#str)

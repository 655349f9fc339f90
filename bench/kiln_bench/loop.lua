-- A 10,000,000-step integer loop.
local i = 0
local s = 0
while i < 10000000 do
  s = s + 3
  i = i + 1
end
print(s)

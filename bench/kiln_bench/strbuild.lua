-- A 400 KB string built from 200,000 pieces "ab" (the idiom: table.concat).
local t = {}
for k = 1, 200000 do t[#t + 1] = "ab" end
print(#table.concat(t))

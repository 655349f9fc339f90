-- 300,000 pattern matches over a few texts.
local function run()
  local n = 0
  for i = 1, 100000 do
    n = n + (string.find("the value abc123 is here", "[a-z]+[0-9]+", 1) or 0)
    n = n + (string.find("no digits at all", "[a-z]+[0-9]+", 1) or 0)
    n = n + (string.find("x9", "[a-z]+[0-9]+", 1) or 0)
  end
  return n
end
print(run())

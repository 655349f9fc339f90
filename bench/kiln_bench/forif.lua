-- A 10,000,000-step for loop whose body is an if/else.
local function run()
  local s = 0
  for i = 0, 9999999 do
    if i % 3 == 0 then s = s + 2 else s = s - 1 end
  end
  return s
end
print(run())

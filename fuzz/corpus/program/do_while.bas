let b = 3
do while b > 0
let b = b - 1
print b
loop
end

do	
let a = 1
loop
end

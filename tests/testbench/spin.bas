rem Sets a to 1 and then runs until it is stopped.
let a = 1
do
loop
end

rem Keeps reading the time of day into a and the day count into b.
do
let a = time
let b = date
loop
end

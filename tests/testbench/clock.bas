rem Keeps the start's time of day in a and its day count in b.
let a = time
let b = date
end

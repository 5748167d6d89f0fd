let a = 1
let abcdefghijklmnopqrs = 1
let abcdefghijklmnopqrst = 1
let abcdefghijklmnopqrstu = 1
end

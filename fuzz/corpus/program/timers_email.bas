let t0 = 3
do while t0 > 0
loop
print time
print date
log
email temp1
email input2
email ana3
email relay4
end

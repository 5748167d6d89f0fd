rem an endless loop that only ESC ends
do
loop
end

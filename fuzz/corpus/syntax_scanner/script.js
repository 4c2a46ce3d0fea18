function f(x) { /** doc */ return "a\"b" + 'c'; } // end
x//y
#z

" 1,000,000 single-character insertions by normal-mode commands, each
" followed by a move left and a move right; the same text as inserts.kl.
for i in range(1, 1000000)
  if i % 100
    normal! ax
  else
    normal! o
  endif
  normal! hl
endfor
execute 'write! ' . $BENCH_OUT
qall!

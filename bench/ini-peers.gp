# Every profile of the huge site read each way, as a multiple of the floor
# (reading the same files' bytes into memory), one run: floors grey, the
# other libraries orange, this library blue.
#   gnuplot -e "data='FILE'; output='SVG'" bench/ini-peers.gp
set terminal svg size 720,480 font "sans,12" background rgb "white"
set output output
set title "Reading every profile of the huge site (medians, one run)"
set ylabel "time / floor"
set logscale y
set yrange [0.5:*]
set style fill solid 0.6 border -1
set boxwidth 0.7
set xtics rotate by -35 nomirror
set grid ytics
set key off
set bmargin 7
plot data using 0:3:4:xtic(1) with boxes lc rgb variable, \
     data using 0:3:(sprintf("%.2f", $3)) with labels offset 0,0.7

# Open times against the floor (open, read and close every input file once)
# for the generated sites.  gnuplot -e "data='FILE'; output='SVG'" bench/open-scaling.gp
set terminal svg size 720,480 font "sans,12" background rgb "white"
set output output
set title "Opening a site: time against input size (medians, one run)"
set xlabel "input (MiB)"
set ylabel "time (ms)"
set logscale xy
set key top left
set grid
plot data using 2:5 with linespoints lw 2 pt 7 title "first open", \
     data using 2:4 with linespoints lw 2 pt 5 title "second open", \
     data using 2:($3*3) with lines dt 2 lw 1 lc rgb "gray40" title "3 x floor (second-open target)", \
     data using 2:3 with linespoints lw 2 pt 9 title "floor", \
     data using 2:3:1 with labels offset 0,-1 notitle

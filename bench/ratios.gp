# The chart of bench/results.md: for every measurement, the module's time over the baseline's on
# each platform, so that 1 means the module costs nothing and a taller bar shows where it costs.
#   gnuplot -e "data='ratios.dat'; output='results.png'" bench/ratios.gp
if (!exists("data")) data = "ratios.dat"
if (!exists("output")) output = "results.png"

set terminal pngcairo size 1500,950 noenhanced font "sans,10"
set output output
set datafile separator "\t"
set datafile missing "-"
set title "Quelvar against its baselines (median time with the module / median time of the baseline)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set key top left autotitle columnheader
set ylabel "time ratio (1 = as fast as the baseline; lower is better; log scale)"
set logscale y
set yrange [*:*]
set ytics (0.05, 0.1, 0.25, 0.5, 0.75, 1, 1.3, 2, 3, 5, 10, 20, 50)
set grid ytics
set xtics rotate by 40 right nomirror
set bmargin 17
set lmargin 12
set arrow from graph 0, first 1 to graph 1, first 1 nohead lw 2 dt 2 lc rgb "#aa0000" front
plot for [column=2:*] data using column:xtic(1)

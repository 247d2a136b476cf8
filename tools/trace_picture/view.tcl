# GTKWave script for the guide's picture: a few lines of the trace, fitted.
set signals [list parallel_port.Strobe parallel_port.data\[7:0\] parallel_port.D0 parallel_port.D1 \
             parallel_port.D2 parallel_port.D3 parallel_port.Busy parallel_port.Init]
gtkwave::addSignalsFromList $signals
gtkwave::/Time/Zoom/Zoom_Best_Fit

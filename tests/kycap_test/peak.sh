# Sourced by the tool's memory tests: peak COMMAND... runs it in the background (its output to
# peak.out and peak.err) and sets peak_kb to its peak resident set (VmHWM, which under Wine is
# the Windows process's) and peak_code to its exit code. The peak is read every 50 ms while it
# runs; it only grows, so the last reading is the peak but for the last 50 ms.
peak() {
    "$@" >peak.out 2>peak.err &
    local pid=$! v
    peak_kb=0
    while kill -0 $pid 2>/dev/null; do
        v=$(sed -n 's/^VmHWM:[^0-9]*\([0-9]*\) kB/\1/p' /proc/$pid/status 2>/dev/null)
        [ -n "$v" ] && peak_kb=$v
        sleep 0.05
    done
    wait $pid
    peak_code=$?
}

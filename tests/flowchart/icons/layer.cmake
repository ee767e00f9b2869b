# The doubles of end-to-end runs, shared with the benchmarks.
belvor_link_whole(test_flowchart_icons PRIVATE belvor_test_support)

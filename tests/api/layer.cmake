# The doubles of end-to-end flowchart runs, for the API in a running program.
belvor_link_whole(test_api PRIVATE belvor_test_support)

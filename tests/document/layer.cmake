# The run's tests drive flowchart programs with the doubles shared with the
# flowchart tests.
belvor_link_whole(test_document PRIVATE belvor_test_support)

// kyctl flow: not served yet.

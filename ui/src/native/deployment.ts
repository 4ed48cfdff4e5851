import profile from 'virtual:deployment';

export type Deployment = typeof profile;

/** Values of the deployment profile this page was built with. */
export const DEPLOYMENT: Deployment = profile;
